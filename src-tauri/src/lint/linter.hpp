// chat_protocol_lint's pipeline: lines are read in batches, checked on worker threads and reported in input
// order, with the bytes in flight bounded whatever the number of threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "chat/capture/coherence.hpp"
#include "lint/io.hpp"
#include "lint/line_check.hpp"
#include "lint/report.hpp"
#include "lint/statistics.hpp"

namespace morva::lint {

// What the lines are checked as, and what is reported.
struct ReportStyle {
    KindToCheck kind = DocumentKind::Event;
    bool quiet = false;       // the summary only
    bool statistics = false;  // count the refused lines by kind
    bool coherence = false;   // hold each accepted line against the lines before it (chat/capture/coherence.hpp)
    std::size_t coherence_budget = chat::protocol::capture::kDefaultBudget;  // the bytes that its state may hold
    RepeatedNames names = RepeatedNames::Allowed;  // --strict-json: Refused
    std::uint64_t ignored_rules = 0;  // --ignore: bit i for rules()[i]

    // What of a refusal the output shows: nothing with --quiet alone, the message and the pointer that
    // --statistics counts, and everything when the refused lines are reported.
    RefusalWords words() const {
        if (!quiet) return RefusalWords::All;
        return statistics ? RefusalWords::MessageAndPointer : RefusalWords::None;
    }
};

// Checks the lines of one source after another on `jobs` threads, the calling thread among them (alone when
// `jobs` is 1), and writes a report for each refused one. Reports come out as with one thread, and as soon
// as the input goes quiet: a line from a pipe is reported without waiting for the next one. Each batch's
// reports go out in one write, outside the lock, written by `format`.
class Linter {
public:
    Linter(Sink& out, ReportStyle style, ReportFormat& format, unsigned jobs);
    ~Linter();
    Linter(const Linter&) = delete;
    Linter& operator=(const Linter&) = delete;

    // Reads `in` to its end, inflating gzip data, or until the reports cannot be written or the read is
    // interrupted; the source's failure, if it failed (the lines before it are still checked). Input that is not
    // one document a line gets a note on `notes`, once, and so does input of another kind than the events asked
    // for; notes() keeps them for the formats. With `shared_name`, another input has that name: its entries say
    // which input they are of.
    std::error_code lint(Source& in, std::string_view name, Sink* notes = nullptr, bool shared_name = false);

    // Waits until every line read so far is reported; the totals so far.
    Tally drain();

    // With ReportStyle::statistics, the kinds of the lines reported so far; to be read once drained.
    const Statistics& statistics() const { return statistics_; }

    // The first failure to write the reports; once there is one, no more reports are written.
    std::error_code output_error();

    // The notes about the inputs so far, each with the refused lines of its input; to be read once drained.
    std::vector<InputNote> notes();

private:
    struct Batch;

    std::unique_ptr<Batch> new_batch(std::string_view name);
    bool submit(std::unique_ptr<Batch> batch);
    bool has_room_for(const Batch& batch) const;
    void keep_for_reuse(std::unique_ptr<Batch> batch);
    template <class Done>
    void check_until(std::unique_lock<std::mutex>& lock, Done done);
    void check_next(std::unique_lock<std::mutex>& lock, LineChecker& checker);
    void check(Batch& batch, LineChecker& checker);
    void print_early(Batch& batch);
    void work();
    void print_checked(std::unique_lock<std::mutex>& lock);
    std::error_code print(Batch& batch);
    // Whether --ignore names the refusal's rule.
    bool ignored(const Refusal& refusal) const;
    void hold_against_capture(Batch& batch, std::size_t index, std::vector<std::optional<RefusalKind>>& kinds);
    void stop_workers();
    void note_other_kind(const Batch& batch);
    void add_note(std::uint64_t input, InputNote note);

    Sink& out_;
    const ReportStyle style_;
    ReportFormat& format_;
    const ReportFormat::Needs needs_;
    const std::size_t max_batches_;
    const std::size_t batch_report_bytes_;  // the reports that a batch may hold until it is printed
    const std::size_t long_line_bytes_;
    Tally tally_;
    Statistics statistics_;
    LineChecker own_checker_;  // the reading thread's

    std::mutex mutex_;
    std::condition_variable work_ready_;  // a batch to check, or stopping
    std::condition_variable room_ready_;  // a batch printed, or a failure
    std::deque<Batch*> to_check_;
    std::deque<std::unique_ptr<Batch>> unprinted_;  // in input order, checked or not
    std::size_t unprinted_bytes_ = 0;
    std::vector<std::unique_ptr<Batch>> spare_;
    std::size_t spare_bytes_ = 0;  // the capacity of their buffers
    std::vector<Batch*> printing_;  // taken from the front of unprinted_ by the one thread printing
    std::string printed_;           // the printing thread's: what the format's in-order hooks write
    std::uint64_t inputs_ = 0;      // begun by lint()
    bool shared_name_ = false;      // the current input's name is another input's too
    // With ReportStyle::coherence, the printing thread's: the capture's state, the input that it was last told
    // of, and a finding's report.
    chat::protocol::capture::CaptureCoherence coherence_;
    std::uint64_t coherence_input_ = 0;
    std::string finding_report_;
    // Notes about the inputs, with the input that each is about (with mutex_ held), the sink that they go to as
    // they are found, the refused lines of each input (by its serial number), and the last input that a line of
    // another kind was noted in (read by the checking threads).
    std::vector<std::pair<std::uint64_t, InputNote>> notes_;
    Sink* note_sink_ = nullptr;
    std::vector<std::uint64_t> refused_by_input_;
    std::atomic<std::uint64_t> other_kind_noted_ = 0;
    std::error_code output_error_;
    bool stopping_ = false;
    std::exception_ptr failure_;  // from a worker, rethrown to the reading thread
    std::vector<std::thread> workers_;
};

}  // namespace morva::lint

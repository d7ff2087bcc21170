#include "lint/linter.hpp"

#include <cstdint>
#include <cstdio>
#include <istream>
#include <ostream>
#include <utility>

#include "lint/line_reader.hpp"

namespace morva::lint {
namespace {

// A batch goes to one thread as a whole: enough lines that handing it over costs little, few enough that
// memory stays small and reports prompt.
constexpr std::size_t kBatchLines = 128;
constexpr std::size_t kBatchBytes = std::size_t{1} << 20;
// Batches read but not yet reported, per thread: enough that no thread waits for work.
constexpr std::size_t kBatchesPerJob = 4;

const std::string kTooLongMessage = "line longer than " + std::to_string(kMaxLineBytes) + " bytes";

// "<name>:<number>: <message>" on one line: the reader's messages quote input strings, which may hold line
// breaks, so control characters are written as \u00XX.
void append_report(std::string& reports, std::string_view name, std::uint64_t number, std::string_view message) {
    reports.append(name).append(":").append(std::to_string(number)).append(": ");
    for (const char c : message) {
        if (static_cast<unsigned char>(c) >= 0x20) {
            reports += c;
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
        reports += escaped;
    }
    reports += '\n';
}

}  // namespace

struct Linter::Batch {
    struct Line {
        std::uint64_t number;
        std::size_t begin;
        std::size_t size;
        bool too_long;
    };

    std::string name;
    std::string text;  // the lines, back to back
    std::vector<Line> lines;
    bool flush = false;  // the input went quiet after this batch: its reports are due at once
    bool checked = false;
    Tally tally;
    std::string reports;

    bool full() const { return lines.size() >= kBatchLines || text.size() >= kBatchBytes; }

    // Ready for reuse. A long line's memory is given back rather than kept for the rest of the input.
    void clear() {
        for (auto* buffer : {&text, &reports}) {
            buffer->clear();
            if (buffer->capacity() > 2 * kBatchBytes) buffer->shrink_to_fit();
        }
        lines.clear();
        flush = checked = false;
        tally = {};
    }
};

Linter::Linter(std::ostream& out, bool quiet, unsigned jobs)
    : out_(out), quiet_(quiet), max_batches_(kBatchesPerJob * jobs) {
    try {
        // The reading thread is the last of them: it checks batches too while it has no room to read ahead.
        for (unsigned i = 1; i < jobs; ++i) workers_.emplace_back([this] { work(); });
    } catch (...) {
        stop_workers();
        throw;
    }
}

Linter::~Linter() { stop_workers(); }

void Linter::stop_workers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (auto& worker : workers_) worker.join();
}

void Linter::lint(std::istream& in, std::string_view name) {
    LineReader reader(*in.rdbuf(), kMaxLineBytes);
    auto batch = new_batch(name);
    try {
        for (std::uint64_t number = 1;; ++number) {
            const std::size_t begin = batch->text.size();
            const auto line = reader.append_line(batch->text);
            if (line == LineReader::Line::End) break;
            const std::size_t size = batch->text.size() - begin;
            if (line == LineReader::Line::TooLong) {
                batch->lines.push_back({number, begin, 0, true});
            } else if (is_blank(std::string_view(batch->text).substr(begin))) {
                batch->text.resize(begin);
            } else {
                batch->lines.push_back({number, begin, size, false});
            }
            const bool input_quiet = !reader.has_input_at_hand();
            if (input_quiet || batch->full()) {
                batch->flush = input_quiet;
                submit(std::exchange(batch, new_batch(name)));
            }
        }
    } catch (const std::ios_base::failure&) {
        submit(std::move(batch));
        throw;
    }
    submit(std::move(batch));
}

Tally Linter::drain() {
    std::unique_lock lock(mutex_);
    check_until(lock, [&] { return unprinted_.empty(); });
    return tally_;
}

std::unique_ptr<Linter::Batch> Linter::new_batch(std::string_view name) {
    std::unique_ptr<Batch> batch;
    {
        std::lock_guard lock(mutex_);
        if (!spare_.empty()) {
            batch = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    if (!batch) batch = std::make_unique<Batch>();
    batch->name = name;
    return batch;
}

void Linter::submit(std::unique_ptr<Batch> batch) {
    if (batch->lines.empty() && !batch->flush) return;
    std::unique_lock lock(mutex_);
    // Besides the batch count, the bytes: a few long lines must not hold many times their size in memory.
    check_until(lock, [&] {
        const std::size_t bytes = unprinted_bytes_ + batch->text.size();
        return unprinted_.size() < max_batches_ && (unprinted_bytes_ == 0 || bytes <= max_batches_ * kBatchBytes);
    });
    unprinted_bytes_ += batch->text.size();
    to_check_.push_back(batch.get());
    unprinted_.push_back(std::move(batch));
    if (workers_.empty()) {
        check_next(lock, own_checker_);
    } else {
        work_ready_.notify_one();
    }
}

// With mutex_ held: until `done`, checks the waiting batches on this thread, or waits for the workers.
template <class Done>
void Linter::check_until(std::unique_lock<std::mutex>& lock, Done done) {
    while (!failure_ && !done()) {
        if (to_check_.empty()) {
            room_ready_.wait(lock);
        } else {
            check_next(lock, own_checker_);
        }
    }
    if (failure_) std::rethrow_exception(failure_);
}

// With mutex_ held: checks the next waiting batch, without the lock, then prints what is ready.
void Linter::check_next(std::unique_lock<std::mutex>& lock, LineChecker& checker) {
    Batch& batch = *to_check_.front();
    to_check_.pop_front();
    lock.unlock();
    check(batch, checker);
    lock.lock();
    batch.checked = true;
    print_checked();
    room_ready_.notify_all();
}

void Linter::check(Batch& batch, LineChecker& checker) const {
    batch.text.reserve(batch.text.size() + kLinePadding);  // so that every line is parsed where it is
    for (const auto& line : batch.lines) {
        std::optional<Refusal> refusal;
        if (line.too_long) {
            refusal = Refusal{kTooLongMessage, std::nullopt};
        } else {
            refusal = checker.check_padded(std::string_view(batch.text).substr(line.begin, line.size));
        }
        ++batch.tally.events;
        if (!refusal) continue;
        ++batch.tally.refused;
        if (!quiet_) append_report(batch.reports, batch.name, line.number, refusal->message);
    }
}

// A worker's loop. Whatever it throws stops every worker and is rethrown to the reading thread.
void Linter::work() {
    try {
        LineChecker checker;
        std::unique_lock lock(mutex_);
        for (;;) {
            work_ready_.wait(lock, [&] { return stopping_ || !to_check_.empty(); });
            if (stopping_) return;
            check_next(lock, checker);
        }
    } catch (...) {
        {
            std::lock_guard lock(mutex_);
            if (!failure_) failure_ = std::current_exception();
            stopping_ = true;
        }
        work_ready_.notify_all();
        room_ready_.notify_all();
    }
}

// With mutex_ held: prints the checked batches at the front, in input order, and keeps them for reuse.
void Linter::print_checked() {
    while (!unprinted_.empty() && unprinted_.front()->checked) {
        auto batch = std::move(unprinted_.front());
        unprinted_.pop_front();
        unprinted_bytes_ -= batch->text.size();
        out_ << batch->reports;
        if (batch->flush) out_.flush();
        tally_.events += batch->tally.events;
        tally_.refused += batch->tally.refused;
        batch->clear();
        spare_.push_back(std::move(batch));
    }
}

}  // namespace morva::lint

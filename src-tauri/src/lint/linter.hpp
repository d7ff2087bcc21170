// chat_protocol_lint's pipeline: lines are read in batches, checked on worker threads and reported in input
// order, with a bounded number of batches in flight.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lint/lint.hpp"

namespace morva::lint {

// Checks the lines of one stream after another on `jobs` threads, the calling thread among them (alone when
// `jobs` is 1), and prints "<name>:<line>: <message>" for each refused one unless `quiet`. Reports come out as
// with one thread, and as soon as the input goes quiet: a line from a pipe is reported without waiting for
// the next one.
class Linter {
public:
    Linter(std::ostream& out, bool quiet, unsigned jobs);
    ~Linter();
    Linter(const Linter&) = delete;
    Linter& operator=(const Linter&) = delete;

    // Reads `in` to its end. A file stream that fails to read throws std::ios_base::failure; the lines
    // before the failure are still checked.
    void lint(std::istream& in, std::string_view name);

    // Waits until every line read so far is reported; the totals so far.
    Tally drain();

private:
    struct Batch;

    std::unique_ptr<Batch> new_batch(std::string_view name);
    void submit(std::unique_ptr<Batch> batch);
    template <class Done>
    void check_until(std::unique_lock<std::mutex>& lock, Done done);
    void check_next(std::unique_lock<std::mutex>& lock, LineChecker& checker);
    void check(Batch& batch, LineChecker& checker) const;
    void work();
    void print_checked();
    void stop_workers();

    std::ostream& out_;
    const bool quiet_;
    const std::size_t max_batches_;
    Tally tally_;
    LineChecker own_checker_;  // the reading thread's

    std::mutex mutex_;
    std::condition_variable work_ready_;  // a batch to check, or stopping
    std::condition_variable room_ready_;  // a batch printed, or a failure
    std::deque<Batch*> to_check_;
    std::deque<std::unique_ptr<Batch>> unprinted_;  // in input order, checked or not
    std::size_t unprinted_bytes_ = 0;
    std::vector<std::unique_ptr<Batch>> spare_;
    bool stopping_ = false;
    std::exception_ptr failure_;  // from a worker, rethrown to the reading thread
    std::vector<std::thread> workers_;
};

}  // namespace morva::lint

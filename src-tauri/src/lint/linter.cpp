#include "lint/linter.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "lint/gzip_source.hpp"
#include "lint/input_shape.hpp"
#include "lint/line_reader.hpp"
#include "lint/rules.hpp"
#include "text/safe_text.hpp"

namespace morva::lint {
namespace {

// A batch goes to one thread as a whole: enough lines that handing it over costs little next to checking
// them, few enough that reports stay prompt.
constexpr std::size_t kBatchLines = 128;
constexpr std::size_t kBatchBytes = std::size_t{64} << 10;
// Batches read but not yet reported, per thread: enough that no thread waits for work.
constexpr std::size_t kBatchesPerJob = 4;
// With --coherence, one thread at a time holds the checked lines against the capture: more batches in flight
// than this would hold more sightings (and their spares keep them for reuse) without checking any faster.
constexpr std::size_t kCoherentBatches = 16;
// The text of the lines read and not yet reported, whatever the number of threads. A batch larger than
// this is alone in flight.
constexpr std::size_t kTextBudget = std::size_t{8} << 20;
// Their reports (and their kinds, with --statistics), whatever the number of threads: each batch in flight has
// its share. A batch whose reports outgrow it waits to be the first in line and prints what it has, so that
// beyond the budget only the report being written on each thread is held.
constexpr std::size_t kReportBudget = std::size_t{8} << 20;
// The buffers that the batches kept for reuse may hold. Giving back and taking again the memory of each
// line of a few MiB would cost the allocator's page faults many times over.
constexpr std::size_t kSpareBudget = std::size_t{8} << 20;
// Each thread's parser keeps what its longest line needed. Lines up to this size divided by the number of
// threads are checked side by side; a longer one is checked alone by the reading thread, so that what the
// workers' parsers keep between lines stays the same whatever the number of threads.
constexpr std::size_t kSideBySideLineBytes = std::size_t{2} << 20;

// The lines of a batch refused as events for want of a scope that are read as sync answers and requests too: a
// capture of them is told from the first, and a capture of other objects costs a few parses a batch.
constexpr std::size_t kOtherKindTries = 4;

// The sightings that a line's record keeps room for from batch to batch.
constexpr std::size_t kKeptSightings = 64;

const Refusal kTooLong{.message = "line longer than " + std::to_string(kMaxLineBytes) + " bytes",
                       .placed = false,
                       .code = RefusalCode::LineTooLong};

}  // namespace

struct Linter::Batch {
    struct Line {
        std::uint64_t number;
        std::size_t begin;
        std::size_t size;
        bool too_long;
    };

    std::string name;
    std::uint64_t input = 0;  // its serial number among the inputs, from 1
    bool shared_name = false;  // another input has its name
    std::string text;  // the lines, back to back, and once submitted the padding after the last one
    std::vector<Line> lines;
    bool alone = false;  // holds a long line: checked by the reading thread while nothing else is in flight
    bool checked = false;
    Tally tally;
    std::string reports;
    std::vector<std::optional<RefusalKind>> kinds;  // of the refused lines, in order, with --statistics
    std::size_t kind_bytes = 0;
    // For a format's in-order hooks and the coherence check: each entry, where its report ends, and each
    // accepted line, in order.
    struct Ordered {
        std::uint64_t number;
        std::size_t report_end;
        DocumentKind kind;
        bool accepted;
        std::size_t index;  // in `lines`
    };
    std::vector<Ordered> ordered;
    std::vector<LineRecord> records;  // with --coherence: what each line shows of the capture, when accepted
    // The first line refused as an event that the reader of another kind accepts.
    struct OtherKind {
        std::uint64_t line;
        DocumentKind kind;
    };
    std::optional<OtherKind> other_kind;

    bool full() const { return alone || lines.size() >= kBatchLines || text.size() >= kBatchBytes; }

    std::size_t capacity() const { return text.capacity() + reports.capacity(); }

    // The memory of what waits to be printed besides the text.
    std::size_t report_bytes() const { return reports.capacity() + kind_bytes; }

    void add_kind(std::optional<RefusalKind> kind) {
        if (kind) kind_bytes += sizeof *kind + kind->message.size() + kind->pointer.size();
        kinds.push_back(std::move(kind));
    }

    // Once printed, keeping what comes after: the tally, and the lines checked so far.
    void clear_printed() {
        reports.clear();
        ordered.clear();
        kinds.clear();
        kind_bytes = 0;
    }

    // Gives the last line the padding that the lines before it have in the lines after them, so that each is
    // parsed where it is. A long line's text may be near its capacity, which this grows no further than needed.
    void pad() {
        const std::size_t size = text.size() + PaddedText::kPadding;
        if (size > text.capacity()) {
            std::string grown;
            grown.reserve(size);
            grown.append(text);
            text.swap(grown);
        }
        text.append(PaddedText::kPadding, ' ');
    }

    // The line as the checker takes it, padded by what follows it in the text.
    PaddedText padded(const Line& line) const {
        return PaddedText(std::string_view(text).substr(line.begin), line.size);
    }

    // Ready for reuse, keeping the buffers' memory unless `release`.
    void clear(bool release) {
        for (auto* buffer : {&text, &reports}) {
            buffer->clear();
            if (release) std::string().swap(*buffer);
        }
        lines.clear();
        clear_printed();
        // A sync answer's record can be long: only short ones are kept for reuse.
        for (auto& record : records) {
            if (release || record.run_capacity() > kKeptSightings) record = {};
        }
        alone = checked = false;
        tally = {};
        other_kind.reset();
    }
};

Linter::Linter(Sink& out, ReportStyle style, ReportFormat& format, unsigned jobs)
    : out_(out),
      style_(style),
      format_(format),
      needs_(format.needs()),
      max_batches_(std::min({kBatchesPerJob * jobs, kTextBudget / kBatchBytes,
                             style.coherence ? kCoherentBatches : SIZE_MAX})),
      batch_report_bytes_(kReportBudget / max_batches_),
      long_line_bytes_(kSideBySideLineBytes / jobs),
      own_checker_(style.kind, style.words(), style.names),
      coherence_(style.coherence_budget, style.words()) {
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

std::error_code Linter::lint(Source& in, std::string_view name, Sink* notes, bool shared_name) {
    GzipSource source(in);
    LineReader reader(source, kMaxLineBytes);
    InputShape shape;
    ++inputs_;
    note_sink_ = notes;
    // After the reports of the lines before it, as with one thread.
    const auto note_shape = [&] {
        drain();
        std::lock_guard lock(mutex_);
        add_note(inputs_, {std::string(name), shape.line(), shape.note(name, source.compressed())});
    };
    shared_name_ = shared_name;
    auto batch = new_batch(name);
    bool writable = true;
    for (std::uint64_t number = 1; writable; ++number) {
        const std::size_t begin = batch->text.size();
        const auto line = reader.append_line(batch->text);
        if (line == LineReader::Line::End || line == LineReader::Line::Failed) break;
        const std::size_t size = batch->text.size() - begin;
        if (line == LineReader::Line::TooLong) {
            batch->lines.push_back({number, begin, 0, true});
        } else if (is_blank(std::string_view(batch->text).substr(begin))) {
            batch->text.resize(begin);
        } else {
            batch->lines.push_back({number, begin, size, false});
            batch->alone = batch->alone || size > long_line_bytes_;
            if (notes && shape.see(std::string_view(batch->text).substr(begin, size), number)) note_shape();
        }
        if (batch->full() || !reader.has_input_at_hand()) writable = submit(std::exchange(batch, new_batch(name)));
    }
    submit(std::move(batch));
    if (notes && shape.pending()) note_shape();
    // An interrupt ends the input as its end does: the summary then tells what was read.
    const auto error = reader.error();
    return error == std::errc::interrupted ? std::error_code() : error;
}

Tally Linter::drain() {
    std::unique_lock lock(mutex_);
    check_until(lock, [&] { return unprinted_.empty(); });
    tally_[Counted::Forgotten] = coherence_.forgotten();
    return tally_;
}

std::error_code Linter::output_error() {
    std::lock_guard lock(mutex_);
    return output_error_;
}

std::vector<InputNote> Linter::notes() {
    std::lock_guard lock(mutex_);
    std::vector<InputNote> notes;
    for (const auto& [input, note] : notes_) {
        notes.push_back(note);
        notes.back().refused = input < refused_by_input_.size() ? refused_by_input_[input] : 0;
    }
    return notes;
}

// With mutex_ held: keeps the note for the formats and says it on standard error as it is found.
void Linter::add_note(std::uint64_t input, InputNote note) {
    if (note_sink_) note_sink_->write("chat_protocol_lint: " + note.text + "\n");
    notes_.emplace_back(input, std::move(note));
}

// With mutex_ held, by the printing thread: the batch's line of another kind, when its input has no such note yet.
void Linter::note_other_kind(const Batch& batch) {
    if (other_kind_noted_.load(std::memory_order_relaxed) == batch.input) return;
    other_kind_noted_.store(batch.input, std::memory_order_relaxed);
    const auto [line, kind] = *batch.other_kind;
    std::string text;
    text::append_escaped(text, batch.name == "-" ? "standard input" : batch.name);
    text.append(":").append(std::to_string(line)).append(" holds a ").append(kCountedNames[int(counted(kind))].one);
    text.append(", not an event: --kind ").append(chat::protocol::kind_name(kind));
    text.append(" reads it, or --kind any, which reads each line as what its members say");
    add_note(batch.input, {batch.name, line, std::move(text)});
}

std::unique_ptr<Linter::Batch> Linter::new_batch(std::string_view name) {
    std::unique_ptr<Batch> batch;
    {
        std::lock_guard lock(mutex_);
        if (!spare_.empty()) {
            batch = std::move(spare_.back());
            spare_.pop_back();
            spare_bytes_ -= batch->capacity();
        }
    }
    if (!batch) batch = std::make_unique<Batch>();
    batch->name = name;
    batch->input = inputs_;
    batch->shared_name = shared_name_;
    return batch;
}

// False once the reports cannot be written: reading on would only lose more.
bool Linter::submit(std::unique_ptr<Batch> batch) {
    batch->pad();
    std::unique_lock lock(mutex_);
    if (batch->lines.empty()) {
        keep_for_reuse(std::move(batch));
        return !output_error_;
    }
    check_until(lock, [&] { return has_room_for(*batch); });
    const bool alone = batch->alone;
    unprinted_bytes_ += batch->text.size();
    to_check_.push_back(batch.get());
    unprinted_.push_back(std::move(batch));
    // A long line is checked before anything is read past it, since its parse takes the most memory.
    if (workers_.empty() || alone) {
        check_next(lock, own_checker_);
    } else {
        work_ready_.notify_one();
    }
    return !output_error_;
}

// With mutex_ held: the batch's buffers are given back when keeping them would pass the budget, as a long
// line's are.
void Linter::keep_for_reuse(std::unique_ptr<Batch> batch) {
    batch->clear(spare_bytes_ + batch->capacity() > kSpareBudget);
    spare_bytes_ += batch->capacity();
    spare_.push_back(std::move(batch));
}

// With mutex_ held. Besides the batch count, the bytes: a few long lines must not hold many times their size.
bool Linter::has_room_for(const Batch& batch) const {
    if (unprinted_.empty()) return true;
    return !batch.alone && unprinted_.size() < max_batches_ && unprinted_bytes_ + batch.text.size() <= kTextBudget;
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
    print_checked(lock);
}

void Linter::check(Batch& batch, LineChecker& checker) {
    const bool reported = !style_.quiet;
    const bool coherence = style_.coherence;
    const bool ordered = coherence || (reported && (needs_.entries_in_order || needs_.accepted_lines));
    const bool accepted_ordered = coherence || (ordered && needs_.accepted_lines);
    const bool recorded = coherence || (accepted_ordered && needs_.line_records);
    if (recorded && batch.records.size() < batch.lines.size()) batch.records.resize(batch.lines.size());
    // A line refused as an event for want of a scope may be a sync answer or request: the first few such lines of
    // a batch are read as each, until one of its input is.
    const bool other_kinds_wanted = style_.kind == DocumentKind::Event &&
                                    other_kind_noted_.load(std::memory_order_relaxed) != batch.input;
    std::size_t other_kind_tries = other_kinds_wanted ? kOtherKindTries : 0;
    for (std::size_t i = 0; i < batch.lines.size(); ++i) {
        const auto& line = batch.lines[i];
        LineRecord* record = recorded ? &batch.records[i] : nullptr;
        if (record) record->clear();
        const auto refusal =
            line.too_long ? std::optional<Refusal>(kTooLong) : checker.check(batch.padded(line), record);
        const DocumentKind kind = line.too_long ? unread_kind(style_.kind) : checker.last_kind();
        ++batch.tally.of(kind);
        if (!refusal) {
            if (accepted_ordered) batch.ordered.push_back({line.number, batch.reports.size(), kind, true, i});
            continue;
        }
        if (ignored(*refusal)) {
            ++batch.tally[Counted::Ignored];
            continue;
        }
        ++batch.tally[Counted::Refused];
        if (other_kind_tries > 0 && refusal->code == RefusalCode::ScopeMissing && !line.too_long) {
            --other_kind_tries;
            if (const auto other = checker.sync_kind_reading(batch.padded(line))) {
                batch.other_kind = Batch::OtherKind{line.number, *other};
                other_kind_tries = 0;
            }
        }
        if (style_.statistics) batch.add_kind(kind_of(*refusal));
        if (reported) {
            Entry entry{batch.name, line.number, *refusal};
            if (batch.shared_name) entry.input = batch.input;
            if (!line.too_long) entry.text = batch.padded(line).text();
            if (record) entry.record = record;
            if (needs_.location && !line.too_long) entry.location = locate(entry.text, *refusal);
            format_.append_entry(batch.reports, entry);
        }
        if (ordered) batch.ordered.push_back({line.number, batch.reports.size(), kind, false, i});
        if (batch.report_bytes() > batch_report_bytes_) print_early(batch);
    }
}

// Without mutex_, while the batch is checked: once it is the first in line and no other thread prints, prints
// its reports so far and counts its kinds, in input order as print_checked would.
void Linter::print_early(Batch& batch) {
    std::unique_lock lock(mutex_);
    room_ready_.wait(lock, [&] {
        return failure_ || stopping_ || (printing_.empty() && unprinted_.front().get() == &batch);
    });
    if (failure_ || stopping_) return;
    printing_.push_back(&batch);  // no other thread prints meanwhile
    std::error_code error = output_error_;
    lock.unlock();
    if (!error) error = print(batch);
    lock.lock();
    output_error_ = error;
    for (auto& kind : batch.kinds) statistics_.add(std::move(kind));
    printing_.clear();
    lock.unlock();
    batch.clear_printed();
    if (batch.reports.capacity() > batch_report_bytes_) std::string().swap(batch.reports);
}

bool Linter::ignored(const Refusal& refusal) const {
    return style_.ignored_rules && (style_.ignored_rules >> rule_index(refusal.code) & 1);
}

// A worker's loop. Whatever it throws stops every worker and is rethrown to the reading thread.
void Linter::work() {
    try {
        LineChecker checker(style_.kind, style_.words(), style_.names);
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

// With mutex_ held: writes the reports of the checked batches at the front, in input order, without the
// lock, and keeps the batches for reuse. One thread prints at a time; the others leave it what they check.
void Linter::print_checked(std::unique_lock<std::mutex>& lock) {
    if (!printing_.empty()) return;
    for (;;) {
        for (const auto& batch : unprinted_) {
            if (!batch->checked) break;
            printing_.push_back(batch.get());
        }
        if (printing_.empty()) break;
        std::error_code error = output_error_;
        lock.unlock();
        for (Batch* batch : printing_) {
            if (!error) error = print(*batch);
        }
        lock.lock();
        output_error_ = error;
        for (Batch* batch : printing_) {
            tally_ += batch->tally;
            if (refused_by_input_.size() <= batch->input) refused_by_input_.resize(batch->input + 1);
            refused_by_input_[batch->input] += batch->tally[Counted::Refused];
            if (batch->other_kind) note_other_kind(*batch);
            for (auto& kind : batch->kinds) statistics_.add(std::move(kind));
            unprinted_bytes_ -= batch->text.size();
            keep_for_reuse(std::move(unprinted_.front()));
            unprinted_.pop_front();
        }
        printing_.clear();
        room_ready_.notify_all();
    }
}

// Without mutex_, by the one thread printing: the batch's reports, through the format's in-order hooks when it
// has any, and with --coherence its accepted lines held against the capture, each finding among the entries
// (and its kind among theirs).
std::error_code Linter::print(Batch& batch) {
    if (batch.ordered.empty()) return batch.reports.empty() ? std::error_code() : out_.write(batch.reports);
    if (style_.coherence && batch.input != coherence_input_) {
        coherence_.begin_input(batch.name);
        coherence_input_ = batch.input;
    }
    printed_.clear();
    std::vector<std::optional<RefusalKind>> kinds;
    std::size_t report_begin = 0, refused = 0;
    for (const auto& item : batch.ordered) {
        if (!item.accepted) {
            const auto report = std::string_view(batch.reports).substr(report_begin, item.report_end - report_begin);
            if (!style_.quiet) format_.print_entry(printed_, report, batch.name, item.number);
            report_begin = item.report_end;
            if (style_.coherence && style_.statistics) kinds.push_back(std::move(batch.kinds[refused++]));
            continue;
        }
        if (style_.coherence) hold_against_capture(batch, item.index, kinds);
        const LineRecord* record = batch.records.empty() ? nullptr : &batch.records[item.index];
        if (needs_.accepted_lines && !style_.quiet) {
            format_.print_accepted(printed_, {batch.name, item.number, item.kind, record});
        }
    }
    if (style_.coherence && style_.statistics) batch.kinds.swap(kinds);
    const auto error = printed_.empty() ? std::error_code() : out_.write(printed_);
    if (printed_.capacity() > batch_report_bytes_) std::string().swap(printed_);  // kept within a batch's share
    return error;
}

// The coherence check of the accepted line `index` of the batch: a finding is counted, and printed as an entry.
void Linter::hold_against_capture(Batch& batch, std::size_t index, std::vector<std::optional<RefusalKind>>& kinds) {
    const auto& line = batch.lines[index];
    const auto finding = coherence_.line(line.number, batch.records[index]);
    if (!finding) return;
    if (ignored(*finding)) {
        ++batch.tally[Counted::Ignored];
        return;
    }
    ++batch.tally[Counted::Incoherent];
    if (style_.statistics) kinds.push_back(kind_of(*finding));
    if (style_.quiet) return;
    Entry entry{.file = batch.name, .line = line.number, .refusal = *finding, .finding = true,
                .text = batch.padded(line).text(), .record = &batch.records[index],
                .input = batch.shared_name ? batch.input : 0};
    if (needs_.location) entry.location = locate(entry.text, *finding);
    finding_report_.clear();
    format_.append_entry(finding_report_, entry);
    format_.print_entry(printed_, finding_report_, batch.name, line.number);
}

}  // namespace morva::lint

#include "lint/gzip_source.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace morva::lint {
namespace {

enum class GzipError { Corrupt = 1, Truncated };

class GzipErrors : public std::error_category {
public:
    const char* name() const noexcept override { return "gzip"; }
    std::string message(int code) const override {
        return GzipError(code) == GzipError::Truncated ? "truncated gzip data" : "corrupt gzip data";
    }
};

const GzipErrors gzip_errors;

std::error_code gzip_error(GzipError error) { return {int(error), gzip_errors}; }

constexpr char kMagic[] = {'\x1f', '\x8b'};
constexpr int kGzipOnly = 16 + MAX_WBITS;  // a gzip header and trailer, not zlib's

}  // namespace

struct GzipSource::Inflater {
    z_stream stream{};
    bool member_ended = false;
    bool padding = false;  // zero bytes after the last member, as tape and block tools write them

    Inflater() {
        if (inflateInit2(&stream, kGzipOnly) != Z_OK) throw std::bad_alloc();
    }
    ~Inflater() { inflateEnd(&stream); }
};

GzipSource::GzipSource(Source& raw) : raw_(raw) {}

GzipSource::~GzipSource() = default;

std::error_code GzipSource::read(char* data, std::size_t size, std::size_t& count) {
    count = 0;
    if (mode_ == Mode::Unknown) {
        if (const auto error = recognise()) return error;
    }
    return mode_ == Mode::Gzip ? inflate(data, size, count) : read_plain(data, size, count);
}

// Reads the first two bytes, or fewer at the end. Only a first byte like gzip's waits for the second: a plain
// line from a pipe is handed on as soon as it arrives.
std::error_code GzipSource::recognise() {
    while (held_end_ < 2 && (held_end_ == 0 || input_[0] == kMagic[0])) {
        std::size_t count = 0;
        if (const auto error = raw_.read(input_.data() + held_end_, input_.size() - held_end_, count)) return error;
        if (count == 0) break;
        held_end_ += count;
        raw_quiet_ = held_end_ < input_.size();
    }
    if (held_end_ < 2 || std::memcmp(input_.data(), kMagic, 2) != 0) {
        mode_ = Mode::Plain;
        return {};
    }
    mode_ = Mode::Gzip;
    inflater_ = std::make_unique<Inflater>();
    inflater_->stream.next_in = reinterpret_cast<Bytef*>(input_.data());
    inflater_->stream.avail_in = uInt(held_end_);
    return {};
}

std::error_code GzipSource::read_plain(char* data, std::size_t size, std::size_t& count) {
    if (held_begin_ == held_end_) return raw_.read(data, size, count);
    count = std::min(size, held_end_ - held_begin_);
    std::memcpy(data, input_.data() + held_begin_, count);
    held_begin_ += count;
    return {};
}

// Fills `data` as far as the input at hand allows: waits for the source only while nothing is inflated yet.
// The source's end within a member is a truncated stream; the bytes after a member must begin another, or be
// zeros to the end.
std::error_code GzipSource::inflate(char* data, std::size_t size, std::size_t& count) {
    z_stream& stream = inflater_->stream;
    stream.next_out = reinterpret_cast<Bytef*>(data);
    stream.avail_out = uInt(std::min<std::size_t>(size, std::numeric_limits<uInt>::max()));
    const uInt room = stream.avail_out;
    while (stream.avail_out > 0 && !failure_) {
        if (stream.avail_in == 0) {
            if (raw_ended_ || (stream.avail_out < room && raw_quiet_)) break;
            failure_ = fill_input();
            continue;
        }
        if (inflater_->member_ended && (inflater_->padding || *stream.next_in == 0)) {
            skip_padding();
            continue;
        }
        if (inflater_->member_ended) {
            inflateReset(&stream);
            inflater_->member_ended = false;
        }
        const int status = ::inflate(&stream, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            inflater_->member_ended = true;
        } else if (status == Z_MEM_ERROR) {
            failure_ = std::make_error_code(std::errc::not_enough_memory);
        } else if (status != Z_OK) {
            failure_ = gzip_error(GzipError::Corrupt);
        }
    }
    if (raw_ended_ && stream.avail_in == 0 && !inflater_->member_ended && !failure_) {
        failure_ = gzip_error(GzipError::Truncated);
    }
    count = room - stream.avail_out;
    return count > 0 ? std::error_code() : failure_;
}

// Zero bytes after a member are padding, read to the end as zcat reads them: anything after them is corrupt.
void GzipSource::skip_padding() {
    z_stream& stream = inflater_->stream;
    inflater_->padding = true;
    while (stream.avail_in > 0 && *stream.next_in == 0) ++stream.next_in, --stream.avail_in;
    if (stream.avail_in > 0) failure_ = gzip_error(GzipError::Corrupt);
}

std::error_code GzipSource::fill_input() {
    std::size_t count = 0;
    const auto error = raw_.read(input_.data(), input_.size(), count);
    if (error) count = 0;
    inflater_->stream.next_in = reinterpret_cast<Bytef*>(input_.data());
    inflater_->stream.avail_in = uInt(count);
    raw_quiet_ = count < input_.size();
    raw_ended_ = !error && count == 0;
    return error;
}

}  // namespace morva::lint

// A source read as it is, or inflated when it starts with gzip's magic bytes: a compressed capture is checked
// as the plain one would be, streamed through buffers of a fixed size whatever it inflates to.
#pragma once

#include <cstddef>
#include <memory>
#include <system_error>
#include <vector>

#include "lint/io.hpp"

namespace morva::lint {

class GzipSource : public Source {
public:
    explicit GzipSource(Source& raw);
    ~GzipSource() override;
    GzipSource(const GzipSource&) = delete;
    GzipSource& operator=(const GzipSource&) = delete;

    // Inflated bytes when the source is gzip data (members one after another, as zcat reads them), else the
    // source's own. A corrupt or truncated stream fails after the bytes before the fault.
    std::error_code read(char* data, std::size_t size, std::size_t& count) override;

    // Whether the bytes read so far were gzip data.
    bool compressed() const { return mode_ == Mode::Gzip; }

private:
    enum class Mode { Unknown, Plain, Gzip };
    struct Inflater;

    std::error_code recognise();
    std::error_code read_plain(char* data, std::size_t size, std::size_t& count);
    std::error_code inflate(char* data, std::size_t size, std::size_t& count);
    std::error_code fill_input();
    void skip_padding();

    Source& raw_;
    Mode mode_ = Mode::Unknown;
    std::vector<char> input_ = std::vector<char>(std::size_t{1} << 17);
    std::size_t held_begin_ = 0;  // the bytes read but not yet handed on, in plain mode
    std::size_t held_end_ = 0;
    bool raw_quiet_ = false;  // the last read of the source took all it had at hand
    bool raw_ended_ = false;
    std::error_code failure_;
    std::unique_ptr<Inflater> inflater_;
};

}  // namespace morva::lint

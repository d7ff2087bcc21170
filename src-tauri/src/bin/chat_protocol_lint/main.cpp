// chat_protocol_lint: reports the chat protocol events that the reader refuses in NDJSON files.
#include <exception>
#include <string>

#include "lint/lint.hpp"
#include "platform/platform.hpp"

namespace platform = morva::platform;

int main(int argc, char** argv) {
    try {
        platform::fail_writes_past_the_size_limit();
        platform::interrupt_reads();  // Ctrl+C ends the input: the summary of what was read, then the signal's end
        auto args = platform::arguments(argc, argv);
        if (!args.empty()) args.erase(args.begin());  // the program's name
        morva::lint::InputSource in;
        in.input.open_standard_input();
        morva::lint::StandardSink out(platform::write_standard_output), err(platform::write_standard_error);
        const int status = morva::lint::run_lint(args, in, out, err);
        platform::end_if_interrupted();
        return status;
    } catch (const std::exception& error) {  // no thread to start, no memory, a worker's failure: never an abort
        platform::write_standard_error(std::string("chat_protocol_lint: internal error: ") + error.what() + "\n");
    } catch (...) {
        platform::write_standard_error("chat_protocol_lint: internal error\n");
    }
    return 2;
}

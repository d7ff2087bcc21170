// Prints the name of every file whose whole content the lint accepts as one protocol event, so that the
// fuzzer's grown corpus can be replayed through an independent validator.
//
// usage: accepted_inputs FILE...
#include <iostream>

#include "lint/line_check.hpp"
#include "platform/platform.hpp"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string text;
        if (const auto error = morva::platform::read_file(morva::platform::path_from_utf8(argv[i]), text)) {
            std::cerr << "accepted_inputs: cannot read " << argv[i] << ": " << error.message() << "\n";
            return 2;
        }
        if (!morva::lint::check_line(text)) std::cout << argv[i] << "\n";
    }
}

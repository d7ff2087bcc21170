// Prints the name of every file whose whole content the lint accepts as one protocol event, so that the
// fuzzer's grown corpus can be replayed through an independent validator.
//
// usage: accepted_inputs FILE...
#include <fstream>
#include <iostream>
#include <sstream>

#include "bin/chat_protocol_lint/lint.hpp"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::cerr << "accepted_inputs: cannot open " << argv[i] << "\n";
            return 2;
        }
        std::ostringstream text;
        text << in.rdbuf();
        if (!morva::lint::check_line(text.str())) std::cout << argv[i] << "\n";
    }
}

// Prints the event corpus that tests/fixtures/protocol-events.json holds.
#include <iostream>

#include "corpus/event_corpus.hpp"

int main() { std::cout << morva::json::pretty(morva::testing::event_corpus()) << "\n"; }

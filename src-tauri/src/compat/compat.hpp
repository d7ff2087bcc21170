// chat_protocol_compat: which change between two versions of the chat schema documents breaks which side.
#pragma once

#include <string>
#include <vector>

namespace morva::compat {

// Compares the schema documents in the folders that the arguments name (the program's name not among them);
// the report goes to `out`, a usage error or a document that cannot be read or understood to `err`. The exit
// status: 0 no change that fails (or the version changed), 1 a change that --fail-on names under the same
// version, 2 a usage error or an unreadable or unknown document.
int run_compat(const std::vector<std::string>& args, std::string& out, std::string& err);

}  // namespace morva::compat

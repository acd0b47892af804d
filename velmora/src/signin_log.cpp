/*
 * Writes each message to stderr as one prefixed line, with a single `fwrite`.
 */
#include "velmora/signin_log.hpp"

#include <cstdio>
#include <string>

namespace velmora {

void signin_log(std::string_view text) {
  std::string line = "[kivor-signin] ";
  line.append(text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace velmora

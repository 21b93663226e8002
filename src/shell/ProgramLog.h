#pragma once
// The start-up trace of the program block: ">> " + text + LF on the debug channel. A text that
// starts with "=" is replaced by "=" and a 16-bit counter of such texts (wrapping to 0).
#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

class ProgramLog
{
  public:
    // The line ods(text) writes, advancing the counter for "=" texts.
    std::string Line(std::string_view text);
    void ods(std::string_view text);

  private:
    uint16_t counter_ = 0;
};

} // namespace shell

#pragma once
// A window host whose questions are recorded and answered from a script: the answers in turn,
// then the default answer each question states.
#include "song/SongHost.h"

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace mwtest {

template <class Host>
class AnsweringHost : public Host
{
  public:
    int Ask(song::DlgKind, std::string_view text, unsigned, int defaultAnswer) override
    {
        questions.emplace_back(text);
        if (answers.empty()) return defaultAnswer;
        int a = answers.front();
        answers.pop_front();
        return a;
    }

    std::vector<std::string> questions;
    std::deque<int> answers;
};

} // namespace mwtest

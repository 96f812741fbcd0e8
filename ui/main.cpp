// The desktop program's entry.
#include <iostream>

#include "application.h"
#include "generation/list_file.h"
#include "generation/process_guard.h"

int main(int argc, char** argv) {
  lintaro::GuardProcess("lintaro");
  // A save that finds the files of a dead run mixed puts them right first, and logs it.
  lintaro::SetInterruptedSetNotice([](const lintaro::InterruptedSet& set) {
    std::cerr << "lintaro: " << lintaro::DescribeInEnglish(set, [](std::string_view text) {
      return std::string(text);
    }) << std::endl;
  });
  lintaro::Application app(argc, argv);
  return lintaro::RunApplication(app);
}

// The desktop program's entry.
#include "application.h"
#include "generation/process_guard.h"

int main(int argc, char** argv) {
  lintaro::GuardProcess("lintaro");
  lintaro::Application app(argc, argv);
  return lintaro::RunApplication(app);
}

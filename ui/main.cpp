// The desktop program's entry.
#include "application.h"

int main(int argc, char** argv) {
  lintaro::Application app(argc, argv);
  return lintaro::RunApplication(app);
}

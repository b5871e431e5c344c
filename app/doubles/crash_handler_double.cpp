// Stands in for the running crash-handler process: it only has to exist until
// the test ends it.
#include <windows.h>

int main() {
  Sleep(60000);
  return 0;
}

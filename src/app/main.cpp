// The program's entry. Until the window and the shell exist, it only reports
// what it is.
#include <cstdio>

int main() {
  std::puts("Quillmere");
  return 0;
}

// A C++ program that does the least the program's --help does: one line through iostream.
#include <iostream>

int main() {
  std::cout << "one line\n";
  return 0;
}

// tallo-bank: the command-line tool of the bank-link component.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "demo") == 0) {
    std::puts("{\"status\":\"ok\"}");
    return 0;
  }
  std::fprintf(stderr, "usage: tallo-bank demo\n");
  return 2;
}

// Process entry.
#include <cstdio>

int main(int, char**) {
    std::printf("game: engine core only; nothing to show yet\n");
    return 0;
}

// The program that compiles the test programs' precompiled headers (tests/CMakeLists.txt); it
// never runs.
int main() {
    return 0;
}

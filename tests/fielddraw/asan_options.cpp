// The software GL driver's worker threads still hold memory at exit.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

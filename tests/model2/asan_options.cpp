// AddressSanitizer calls this at startup for default options; leak checking is off.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

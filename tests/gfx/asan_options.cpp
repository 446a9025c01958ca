// The software GL driver leaves allocations behind when a context goes;
// this program makes and destroys several devices. Address checks stay on,
// the exit-time leak scan is off, as the folder's test settings intend
// (ctest does not pass a list of environment settings through test discovery).
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

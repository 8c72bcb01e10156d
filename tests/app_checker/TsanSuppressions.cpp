// Under ThreadSanitizer: Qt and the system proxy library its network access runs on a thread of its own
// are not built for the sanitizer, so their locks are unseen and the copies and waits they make inside
// themselves (memmove, strlen, their own threads' condition variables), and the host-name answers Qt
// Network's lookup thread hands to the main thread, show as races. Every access made by this program's own
// code is still checked; the checkers' hand-overs go through standard locks and atomics it sees.
#if defined(__SANITIZE_THREAD__)
extern "C" const char *__tsan_default_suppressions()
{
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libproxy.so.1\n"
           "race:libproxy.so.1\n"
           "race:libQt6Network.so.6\n";
}
#endif

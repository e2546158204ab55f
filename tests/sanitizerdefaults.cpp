// Linked into the sanitizer builds of the tests. OpenSSL (under QtNetwork) keeps per-thread
// error state that threads ending without its clean-up leave behind at exit; it is no leak
// of ours, and depends on timing. Leaks everywhere else still fail the run.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcrypto.so\n"; }

// Libraries under Qt's widgets and fonts keep caches for the life of the
// process (fontconfig's configuration and pattern cache): not ours to free,
// so the leak check skips exactly those and still checks everything else.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

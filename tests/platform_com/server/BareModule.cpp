// A shared library that loads but exports none of a server module's functions.
extern "C" __attribute__((visibility("default"))) int qmBareModuleMarker()
{
    return 1;
}

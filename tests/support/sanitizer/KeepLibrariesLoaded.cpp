// Linked into the test programs of the AddressSanitizer build only. The leak checker names a leak
// by the library whose code allocated it, and its suppressions list the system's plug-in folders;
// a library unloaded before the check (a plug-in shell closing the core library it opened) would
// turn its leaks into anonymous ones. So nothing is ever unloaded in these programs.
extern "C" int dlclose(void*)
{
    return 0;
}

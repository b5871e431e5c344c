// An installed client library: only its presence and version resource matter.
extern "C" __declspec(dllexport) int ClientLibraryDouble() { return 0; }

// The program's build stamp (the supervisor writes it as deamontime).
extern "C" const char g_build_stamp[] = __DATE__ " " __TIME__;

// The library's build stamp, kept in the binary so a unit's copy can be told apart.
extern "C" const char g_devsdk_build[] = "devsdk " __DATE__ " " __TIME__;

// The program's build stamp (the supervisor writes it as deamontime): the
// compiler's date and time texts of this build.
extern "C" const char g_build_stamp[] = __DATE__ " " __TIME__;
extern "C" const char g_build_date[] = __DATE__;
extern "C" const char g_build_time[] = __TIME__;

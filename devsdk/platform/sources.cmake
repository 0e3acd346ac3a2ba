# Sources of devsdk/platform, appended to the device library's one list.

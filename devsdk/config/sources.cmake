# Sources of devsdk/config, appended to the device library's one list.

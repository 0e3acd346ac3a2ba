# Sources of devsdk/record, appended to the device library's one list.

# Sources of devsdk/ipc, appended to the device library's one list.

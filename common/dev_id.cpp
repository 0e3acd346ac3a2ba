#include "dev_id.h"

#include <uuid/uuid.h>

#include <cstdio>

extern "C" int MakeDevId(char* buf, size_t size) {
  if (buf == nullptr || size < DEV_ID_BUF_SIZE) return -1;
  uuid_t id;
  uuid_generate(id);
  char text[37];
  uuid_unparse_upper(id, text);
  snprintf(buf, size, "{%s}", text);
  printf("devid=%s\n", buf);
  return 0;
}

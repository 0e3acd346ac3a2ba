// Frames and XML messages of the aux link: the envelope XML_ORLISK, its
// header, and the alarm reports it carries.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "dev_sdk_alarm.h"

#define AUX_FRAME_FLAG 0x51589158u
#define AUX_FRAME_HEADER 8
#define AUX_FRAME_MAX_TEXT 102400
#define AUX_HEADER_FIELD 256  // each header output: at most 255 characters

// The whole envelope, sized to its text.
std::string AuxEnvelope(const char* type, const char* code, const char* flag, const char* body);
// The login message with both fields escaped.
std::string AuxUserAuthText(const char* user, const char* password);
// flag, length, text: one frame as it goes on the wire.
std::string AuxFrameBytes(const std::string& text);

extern "C" {

// Length written (without a NUL; a NUL follows when it fits), or -1 when the
// message does not fit `size` bytes: a cut message is no XML.
int BuildAuxMessage(char* buffer, int size, const char* type, const char* code, const char* flag, const char* body);
int BuildUserAuthMessage(char* buffer, int size, const char* user, const char* password);
// 0, or -1 invalid, -2 no MESSAGE_HEADER, -3 no Msg_type, -4 no Msg_code,
// -5 no Msg_flag. Outputs of AUX_HEADER_FIELD bytes; *body (malloc'ed,
// NUL-terminated, freed by the caller) is set whenever the result is 0 and
// `body` is given.
int GetMessageHeader(const char* text, char* type, char* code, char* flag, char** body, int* body_len);
// Number of items (the array malloc'ed, zeroed, freed by the caller), -1
// when the text does not parse, -2 without ALARM_REPORT_PARAM, -3 without
// ALARM_ITEM.
int ParseAlarmReportParam(const char* body, AlarmReportItem** items);

}  // extern "C"

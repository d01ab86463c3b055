// Linked into every deliverable program: keeps the string helpers in the program, which
// exports them (see qm_deliverable_program).
#include "CommonPart/text/StringUtil.h"

__attribute__((used)) static const auto keepStringUtil = &StringUtil::toUtf8;

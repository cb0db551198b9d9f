// The options record's value fields as resources/option_fields.def describes
// them, one constant each: kOptionField_colorCount.minimum and so on.
#pragma once

#include "resources/resource_ids.h"

enum OptionForm { OPTION_BOTH_FORMS, OPTION_ADVANCED_FORM };
enum OptionFollowing {
    OPTION_FOLLOWS_NOTHING,
    OPTION_TAKES_VALUE,
    OPTION_RANGE_ENDS_BELOW,
    OPTION_RANGE_ENDS_ABOVE
};

struct OptionFieldSpec {
    int editId;
    int scrollId;
    int minimum, maximum; // stored units
    int decimals;
    int defaultValue;
    OptionForm form;
};

#define OPTION_FIELD(field, flag, help, editId, scrollId, minimum, maximum, decimals, byDefault, \
                     form, follows, how) \
    constexpr OptionFieldSpec kOptionField_##field = {editId,   scrollId,  minimum, maximum, \
                                                      decimals, byDefault, form};
#include "resources/option_fields.def"
#undef OPTION_FIELD

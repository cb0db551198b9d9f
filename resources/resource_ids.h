/* Identifiers of the module's resources.  Plain C preprocessor definitions so
   that the resource compiler can read them too. */
#pragma once

#define IDS_ERROR_CAPTION 2
#define IDS_VERSION 3
#define IDS_OUT_OF_MEMORY 4

#define PROPERTY_LIST_RESOURCE_ID 17000
#define PROPERTY_LIST_LANGUAGE 1033
#define PROPERTY_LIST_SIZE 134

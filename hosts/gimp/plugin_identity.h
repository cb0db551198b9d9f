// The names the plug-in is known by in GIMP.
#pragma once

// The export procedure scripts call.
constexpr char kSaveProcedure[] = "file-lumbra-bmp-save";
// The plug-in's program and folder under plug-ins/, and its settings' role.
constexpr char kPluginBinary[] = "file-lumbra-bmp";
// The file type as GIMP's Export dialog lists it.
constexpr char kFileTypeName[] = "Lumbra Color BMP";
// The extension GIMP chooses this export by.  Not "bmp": GIMP picks an
// export by the name's extension, and ".bmp" stays with GIMP's own BMP
// export.  A name that ends in ".bmp" is exported here when this file type
// is chosen in the Export dialog (GIMP asks once whether the name may keep
// its extension), and always when a script calls the procedure.
constexpr char kExtension[] = "lbmp";

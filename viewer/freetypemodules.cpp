// The FreeType modules of the static template.
//
// The library's own FT_Init_FreeType adds every module it was built with, so
// a static program carries them all. These definitions take the place of
// the library's (the linker finds them here before it looks in the archive,
// and fontconfig, Xft and the pictures' code all call them), and add only
// the modules that read the fonts desktops install: TrueType and OpenType
// (with collections), CFF, Type 1, their hinters and the renderers. The
// others are never linked in: a font of a kind left out (PCF and BDF
// bitmap fonts, Windows FNT, PFR, Type 42, CID-keyed Type 1, SVG glyphs,
// WOFF2) fails to open like a damaged file, and fontconfig and Xft take
// another font.
#include <cstdlib>
#include <cstring>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

extern "C" {
// The modules' classes; each begins with its FT_Module_Class, which is all
// FT_Add_Module reads of it.
extern const FT_Module_Class tt_driver_class;
extern const FT_Module_Class t1_driver_class;
extern const FT_Module_Class cff_driver_class;
extern const FT_Module_Class sfnt_module_class;
extern const FT_Module_Class autofit_module_class;
extern const FT_Module_Class pshinter_module_class;
extern const FT_Module_Class ft_smooth_renderer_class;
extern const FT_Module_Class ft_raster1_renderer_class;
extern const FT_Module_Class psaux_module_class;
extern const FT_Module_Class psnames_module_class;

// FreeType's memory object (malloc and free) and its setter of a property
// from its text, as FREETYPE_PROPERTIES gives it.
FT_Memory FT_New_Memory(void);
FT_Error ft_property_string_set(FT_Library library, const FT_String* module_name,
                                const FT_String* property_name, FT_String* value);

void FT_Add_Default_Modules(FT_Library library) {
    // In the order of FreeType's own list: the drivers, then the modules
    // they use, then the renderers.
    static const FT_Module_Class* const modules[] = {
        &tt_driver_class,          &t1_driver_class,           &cff_driver_class,
        &sfnt_module_class,        &autofit_module_class,      &pshinter_module_class,
        &ft_smooth_renderer_class, &ft_raster1_renderer_class, &psaux_module_class,
        &psnames_module_class,
    };
    for (const FT_Module_Class* module : modules) {
        FT_Add_Module(library, module);
    }
}

// The reader's FREETYPE_PROPERTIES, as FreeType reads it: entries
// "module:property=value" apart by spaces; a module that is not here, or
// an entry without its ':' or '=', is passed over.
void FT_Set_Default_Properties(FT_Library library) {
    const char* text = std::getenv("FREETYPE_PROPERTIES");
    if (text == nullptr) {
        return;
    }
    std::string all(text);
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find_first_of(" \t\n", pos);
        if (end == std::string::npos) {
            end = all.size();
        }
        std::string entry = all.substr(pos, end - pos);
        pos = end + 1;
        size_t colon = entry.find(':');
        size_t equals = entry.find('=', colon == std::string::npos ? 0 : colon);
        if (colon == std::string::npos || equals == std::string::npos || colon == 0 ||
            equals == colon + 1 || equals + 1 == entry.size()) {
            continue;
        }
        std::string module = entry.substr(0, colon);
        std::string property = entry.substr(colon + 1, equals - colon - 1);
        std::string value = entry.substr(equals + 1);
        if (FT_Get_Module(library, module.c_str()) == nullptr) {
            continue;
        }
        ft_property_string_set(library, module.c_str(), property.c_str(), value.data());
    }
}

FT_Error FT_Init_FreeType(FT_Library* alibrary) {
    if (alibrary == nullptr) {
        return FT_Err_Invalid_Argument;
    }
    // One memory object serves every library of the program for its
    // whole run.
    static const FT_Memory memory = FT_New_Memory();
    if (memory == nullptr) {
        return FT_Err_Out_Of_Memory;
    }
    FT_Error error = FT_New_Library(memory, alibrary);
    if (error != 0) {
        return error;
    }
    FT_Add_Default_Modules(*alibrary);
    FT_Set_Default_Properties(*alibrary);
    return 0;
}

FT_Error FT_Done_FreeType(FT_Library library) {
    if (library == nullptr) {
        return FT_Err_Invalid_Library_Handle;
    }
    return FT_Done_Library(library);
}

// WOFF2, the compressed form of fonts made for web pages, needs the Brotli
// decoder; desktops do not install fonts in it. Without a decoder FreeType
// reports such a font as one it cannot read.
int BrotliDecoderDecompress(size_t, const unsigned char*, size_t*, unsigned char*) {
    return 0;
}
}

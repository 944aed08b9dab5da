# Writes OUTPUT, a C++ source holding every file of PAGE_DIR as a PageFile:
#   cmake -DPAGE_DIR=... -DOUTPUT=... -P embed.cmake
file(GLOB files RELATIVE ${PAGE_DIR} ${PAGE_DIR}/*)
list(SORT files)
set(text "// Generated from web/page/ by web/embed.cmake.\n#include \"pagefiles.h\"\n\nnamespace arena::web {\n\nnamespace {\nconst PageFile pageFiles[] = {\n")
foreach(name ${files})
    get_filename_component(extension ${name} LAST_EXT)
    string(SUBSTRING ${extension} 1 -1 extension)
    # Written out, not a list: the types hold ";".
    if(extension STREQUAL "html")
        set(type "text/html; charset=utf-8")
    elseif(extension STREQUAL "js")
        set(type "text/javascript; charset=utf-8")
    elseif(extension STREQUAL "css")
        set(type "text/css; charset=utf-8")
    else()
        set(type "")
    endif()
    if(type STREQUAL "")
        message(FATAL_ERROR "web/page/${name}: no content type for .${extension}")
    endif()
    file(READ ${PAGE_DIR}/${name} content)
    string(FIND "${content}" ")arenapage\"" clash)
    if(NOT clash EQUAL -1)
        message(FATAL_ERROR "web/page/${name} holds the literal's closing mark")
    endif()
    string(APPEND text "    {\"/${name}\", \"${type}\", R\"arenapage(${content})arenapage\"},\n")
endforeach()
string(APPEND text "};\n} // namespace\n\n"
    "const PageFile* findPageFile(std::string_view target) {\n"
    "    if (target == \"/\") target = \"/index.html\";\n"
    "    for (const PageFile& file : pageFiles)\n"
    "        if (file.path == target) return &file;\n"
    "    return nullptr;\n}\n\n} // namespace arena::web\n")
file(WRITE ${OUTPUT}.new "${text}")
configure_file(${OUTPUT}.new ${OUTPUT} COPYONLY)
file(REMOVE ${OUTPUT}.new)

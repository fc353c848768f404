# Writes the C++ source that holds the page's files as bytes, so the service
# serves them from its own program and needs no folder beside it.
#
#   cmake -DSOURCE_DIR=DIR -DOUTPUT=FILE.cpp -DASSETS=index.html,app.css,... -P embed_assets.cmake
#
# Each file is served at "/" followed by its name; the first one, the page
# itself, also at "/". The content type follows from the name's ending.

string(REPLACE "," ";" asset_names "${ASSETS}")

function(content_type_of name out)
  get_filename_component(ending "${name}" LAST_EXT)
  string(TOLOWER "${ending}" ending)
  if(ending STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(ending STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  elseif(ending STREQUAL ".js")
    set(type "text/javascript; charset=utf-8")
  elseif(ending STREQUAL ".svg")
    set(type "image/svg+xml")
  else()
    message(FATAL_ERROR "embed_assets: no content type known for ${name}")
  endif()
  set(${out} "${type}" PARENT_SCOPE)
endfunction()

# The bytes of one file as the lines of a C array initialiser, 16 a line.
function(byte_lines_of file out)
  file(READ "${file}" hex HEX)
  if(hex STREQUAL "")
    message(FATAL_ERROR "embed_assets: ${file} is empty")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " bytes "${hex}")
  # CMake's expressions know no {16}: the sixteen bytes of a line spelled out.
  string(REPEAT "0x[0-9a-f][0-9a-f], " 16 line)
  string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
  string(REGEX REPLACE " +\n" "\n" bytes "${bytes}")
  string(REGEX REPLACE "[ \n]+$" "" bytes "${bytes}")
  set(${out} "    ${bytes}" PARENT_SCOPE)
endfunction()

set(arrays "")
set(table "")
set(index 0)
foreach(name IN LISTS asset_names)
  byte_lines_of("${SOURCE_DIR}/${name}" bytes)
  content_type_of("${name}" type)
  string(APPEND arrays "// ${name}\nconstexpr unsigned char kAsset${index}[] = {\n${bytes}\n};\n\n")
  if(index EQUAL 0)
    string(APPEND table "    {\"/\", \"${type}\", kAsset${index}},\n")
  endif()
  string(APPEND table "    {\"/${name}\", \"${type}\", kAsset${index}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(source "// Made by converter/web/page/embed_assets.cmake from the files beside it at
// build time; edit those files, not this one.

#include <optional>
#include <span>
#include <string_view>

#include \"converter/web/page/web_assets.h\"

namespace ovw::web {
namespace {

${arrays}struct AssetEntry {
    std::string_view path;
    std::string_view contentType;
    std::span<const unsigned char> bytes;
};

constexpr AssetEntry kAssets[] = {
${table}};

}  // namespace

std::optional<WebAsset> FindAsset(std::string_view path) {
    for (const AssetEntry& asset : kAssets)
        if (asset.path == path) return WebAsset {asset.contentType, asset.bytes};
    return std::nullopt;
}

}  // namespace ovw::web
")

file(WRITE "${OUTPUT}" "${source}")

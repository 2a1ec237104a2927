# Writes THIRD-PARTY-LICENSES.txt: the copyright files of the system packages
# the program links, then the licence files of the npm packages the interface
# bundles (the production packages of the installed tree).
#   -DOUT=<file> -DUI=<ui folder>

set(debian_packages
  libsqlite3-dev libsqlitecpp-dev nlohmann-json3-dev zlib1g-dev libzstd-dev libtomlplusplus-dev libplist-dev
  libcsv-dev libcurl4-openssl-dev libsodium-dev libavformat-dev libavcodec-dev libavutil-dev libsoxr-dev
  libfftw3-dev libtbb-dev libasio-dev libre2-dev libicu-dev libfmt-dev libwebkit2gtk-4.1-dev libgtk-3-dev
  libcpp-httplib-dev libbrotli-dev)

set(text "Third-party licences\n====================\n\nQuorvelle links these libraries and bundles these packages.\n")
string(APPEND text "\nSystem libraries\n----------------\n")
foreach(pkg IN LISTS debian_packages)
  set(file /usr/share/doc/${pkg}/copyright)
  if(EXISTS ${file})
    file(READ ${file} body)
    string(APPEND text "\n==== ${pkg} ====\n\n${body}\n")
  endif()
endforeach()

string(APPEND text "\nInterface packages\n------------------\n")
set(lock ${UI}/node_modules/.package-lock.json)
if(EXISTS ${lock})
  file(READ ${lock} json)
  string(JSON packages GET "${json}" packages)
  string(JSON count LENGTH "${packages}")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON key MEMBER "${packages}" ${i})
      string(JSON dev ERROR_VARIABLE no_dev GET "${packages}" "${key}" dev)
      if(key STREQUAL "" OR dev STREQUAL "ON" OR dev STREQUAL "true")
        continue()
      endif()
      string(JSON version ERROR_VARIABLE no_version GET "${packages}" "${key}" version)
      string(REGEX REPLACE ".*node_modules/" "" name "${key}")
      file(GLOB licences LIST_DIRECTORIES false ${UI}/${key}/LICENSE* ${UI}/${key}/LICENCE* ${UI}/${key}/license*)
      string(APPEND text "\n==== ${name} ${version} ====\n\n")
      if(licences)
        list(GET licences 0 first)
        file(READ ${first} body)
        string(APPEND text "${body}\n")
      else()
        string(JSON licence ERROR_VARIABLE no_licence GET "${packages}" "${key}" license)
        string(APPEND text "Licence: ${licence}\n")
      endif()
    endforeach()
  endif()
endif()

file(WRITE ${OUT}.tmp "${text}")
file(RENAME ${OUT}.tmp ${OUT})

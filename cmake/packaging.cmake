# `cpack` makes discvault_<version>_<arch>.deb from what `cmake --install` puts in place.
# The runtime dependencies come from the binaries (dpkg-shlibdeps, in dpkg-dev).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME discvault)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Disc Vault developers")
set(CPACK_PACKAGE_CONTACT ${DV_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "manage the disc images on a disc duplicator's hard disk")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DV_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libiscsi (only when an iSCSI URL is given) and libcrypto (only when a backup takes its
# checksums) are loaded at run time, so dpkg-shlibdeps cannot see them in the binaries; CPack
# adds the libraries it finds to this list.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libiscsi7 (>= 1.19.0), libssl3 (>= 3.0.0)")
# The windows' Yes/No/Cancel buttons in Chinese and Japanese come from Qt's translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
# The extended description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Disc Vault manages the disc images kept on the internal hard disk of a disc
duplicator. Attach the duplicator's disk to the computer (SCSI card, USB-SATA
or IDE bridge, or over iSCSI), and Disc Vault finds it among the computer's
SCSI devices, lists its partitions and the image in each, loads CPM, ISO, DVM
and LSI files into partitions, exports them back, deletes images, edits titles
and shows disc information, in English, Traditional Chinese or Japanese.

The package holds the windows (discvault) and a command-line program for
scripts (discvault-cli).")

include(CPack)

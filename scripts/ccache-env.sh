# The compiler cache's settings for a build of this folder (sourced from the
# folder by the scripts and CI): paths below the folder are hashed relative
# to it (base_dir) and the working directory is not hashed (hash_dir off; the
# objects name their sources relative to the folder, -ffile-prefix-map in
# CMakeLists.txt), so that a cache warmed by a clone in one folder serves a
# clone in any other. They win over the machine's own cache configuration.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1

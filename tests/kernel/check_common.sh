# The verdict helpers the kernel test's check scripts share (sourced, not run): each check says
# "same" or "DIFFERENT", and the differences are counted for the exit code.
differences=0

differ() {
    echo "DIFFERENT: $1"
    differences=$((differences + 1))
}
same() { echo "same: $1"; }
show() { sed 's/^/  /' "$1" | head -20; }

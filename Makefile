# The two commands of the README. Both install what is missing first.
JOBS ?= $(shell nproc)

.PHONY: run test build deps bench build-asan test-asan

deps:
	scripts/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

run: build
	@mkdir -p run
	cd run && ../build/brulvek

test: build
	ctest --preset default -j $(JOBS)

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/.
build-asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)

test-asan: build-asan
	ctest --preset asan -j $(JOBS)

bench: build
	scripts/run-bench

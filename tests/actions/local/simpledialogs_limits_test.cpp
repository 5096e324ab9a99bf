#include "tests/actions/local/simple_fixture.h"
#include "tests/support/edit_limit.h"

namespace {

using EditLimitTest = localtest::SimpleKindTest;

// "Text limit N" counts the terminating zero (N - 1 characters); "at most N
// characters" means N.
TEST_F(EditLimitTest, EditFieldsTakeTheirStatedLengths) {
    testsupport::ExpectEditsTakeTheirLengths({
        {7, 1501, 126, 'e'},  {7, 1503, 126, 'p'},  {10, 2305, 255, 'x'}, {10, 2301, 255, 'c'},
        {10, 2306, 255, 'd'}, {11, 1901, 127, 'x'}, {11, 1902, 127, 'r'}, {13, 2501, 255, 's'},
        {13, 2502, 255, 'a'}, {14, 2701, 255, 'a'}, {14, 2702, 255, 'd'}, {24, 3901, 255, 'l'},
        {25, 4001, 255, 'm'}, {28, 5102, 127, 'v'}, {31, 5301, 127, 'w'}, {31, 5302, 127, 'c'},
    });
}

}  // namespace

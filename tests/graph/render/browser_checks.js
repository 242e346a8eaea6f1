// Checks made inside the browser once every image and frame has loaded; each writes a line
// "CHECK name ok" or "CHECK name FAILED: detail" into the page, which the driver reads back.
// frame0 holds an HTML table view (360 pixels wide, like a phone), frame1 a graph view page.
window.addEventListener('load', () => {
  const lines = [];
  const check = (name, ok, detail) =>
    lines.push('CHECK ' + name + (ok ? ' ok' : ' FAILED: ' + detail));

  document.querySelectorAll('img.svg').forEach((img) =>
    check('svg ' + img.getAttribute('src') + ' loads',
          img.complete && img.naturalWidth > 0, 'the image did not load'));

  const table = document.getElementById('frame0').contentDocument;
  const th = table.querySelector('th');
  const cells = table.querySelectorAll('tr:nth-child(3) td');
  const style = (element) => table.defaultView.getComputedStyle(element);
  check('table viewport for phones', table.querySelector('meta[name=viewport]') !== null,
        'no viewport meta element');
  check('table numbers right-aligned', style(cells[1]).textAlign === 'right',
        style(cells[1]).textAlign);
  check('table numbers in a fixed-width font', /monospace/.test(style(cells[1]).fontFamily),
        style(cells[1]).fontFamily);
  const odd = style(table.querySelector('tr:nth-child(2) td')).backgroundColor;
  const even = style(table.querySelector('tr:nth-child(3) td')).backgroundColor;
  check('table rows banded', odd !== even, odd + ' and ' + even);
  check('table fits a phone', table.documentElement.scrollWidth <= 360,
        'scroll width ' + table.documentElement.scrollWidth);
  table.scrollingElement.scrollTop = 100;
  const top = th.getBoundingClientRect().top;
  check('table header stays in view', table.scrollingElement.scrollTop > 0 && Math.abs(top) < 1,
        'scrolled ' + table.scrollingElement.scrollTop + ', header at ' + top);

  const page = document.getElementById('frame1').contentDocument;
  const svg = page.querySelector('svg.graph');
  check('graph page shows a picture', svg !== null && page.querySelector('table') === null,
        'no svg.graph, or a table');
  if (svg !== null) {
    const box = svg.getBoundingClientRect();
    check('graph picture fits the page', box.width > 300 && box.width <= 420,
          'width ' + box.width);
    check('graph picture has lines', svg.querySelectorAll('path').length >= 10,
          svg.querySelectorAll('path').length + ' paths');
  }
  document.getElementById('results').textContent = '\n' + lines.join('\n') + '\n';
});
